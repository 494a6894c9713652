// Self-update inside the desktop host: check shortly after start, install, restart.
import { Channel, inHost, invokeCommand } from '../bridge/host';
import { toast } from '../layout/toast';

interface UpdateRecord {
  rid: number;
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

interface DownloadEvent {
  event: 'Started' | 'Progress' | 'Finished';
  data?: { contentLength?: number; chunkLength?: number };
}

let ran = false;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function runUpdateFlow(delayMs = 2500): Promise<void> {
  if (!inHost() || ran) return;
  ran = true;
  await sleep(delayMs);
  let notice: string | number | undefined;
  try {
    const update = await invokeCommand<UpdateRecord | null>('plugin:updater|check', { timeout: 10000 });
    if (!update) return;
    const installing = `Installing Halvo POS ${update.version}...`;
    notice = toast.loading(installing);
    let total: number | undefined;
    let received = 0;
    const progress = new Channel<DownloadEvent>((e) => {
      if (e.event === 'Started') {
        total = e.data?.contentLength;
      } else if (e.event === 'Progress') {
        received += e.data?.chunkLength ?? 0;
        // 100 % waits for the install itself to finish.
        if (total) toast.loading(`${installing} ${Math.min(99, Math.round((received / total) * 100))}%`, { id: notice });
      }
    });
    await invokeCommand('plugin:updater|download_and_install', { onEvent: progress, rid: update.rid });
    toast.success('Update installed. Restarting POS...', { id: notice });
    await invokeCommand('plugin:process|restart');
  } catch (err) {
    console.warn('[desktop-updater] update check failed', err);
    if (notice !== undefined) toast.error('Unable to install POS update', { id: notice });
  }
}
