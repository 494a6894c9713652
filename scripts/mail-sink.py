#!/usr/bin/python3
"""A local SMTP sink for `make run`: accepts every message on a loopback port and keeps
each one as a file DIR/<time>-<n>.eml, so a demo shows what a till e-mailed.
Usage: mail-sink.py HOST:PORT DIR"""
import asyncio
import itertools
import sys
import time
from pathlib import Path

from aiosmtpd.controller import Controller


class Keep:
    def __init__(self, folder: Path):
        self.folder = folder
        self.count = itertools.count(1)

    async def handle_DATA(self, server, session, envelope):
        name = f"{time.strftime('%Y%m%d-%H%M%S')}-{next(self.count)}.eml"
        path = self.folder / name
        path.write_bytes(envelope.original_content or envelope.content)
        print(f"kept mail to {', '.join(envelope.rcpt_tos)} as {path}", flush=True)
        return "250 Message kept"


def main() -> int:
    if len(sys.argv) != 3 or ":" not in sys.argv[1]:
        print(__doc__, file=sys.stderr)
        return 2
    host, port = sys.argv[1].rsplit(":", 1)
    folder = Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    controller = Controller(Keep(folder), hostname=host, port=int(port))
    controller.start()
    print(f"mail sink listening on {host}:{port}, keeping messages in {folder}", flush=True)
    try:
        asyncio.run(asyncio.Event().wait())
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
