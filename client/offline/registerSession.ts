// The register session of this terminal on the service, found when a cash write needs its id.
import { api } from '../api/catalogue';
import { readList } from '../api/envelopes';
import { unwrap } from '../api/http';
import { toPositiveInt } from '../api/persist';
import { useTerminalContext } from '../auth/terminalContext';

export const NO_OPEN_SESSION = 'No open register session found.';

type Rec = Record<string, unknown>;

/**
 * The id of the open session the service lists, this terminal's first when the list names
 * terminals (a shop has one per till); throws NO_OPEN_SESSION without one.
 */
export async function findOpenSession(options: { onlyThisTerminal?: boolean } = {}): Promise<number> {
  const terminalId = useTerminalContext.getState().terminalId;
  const sessions = readList<Rec>(await unwrap(api.getSessions()), ['sessions', 'data']);
  const opened = sessions.filter((s) => s && typeof s === 'object' && s.status === 'open');
  const mine = terminalId === null ? undefined : opened.find((s) => toPositiveInt(s.terminalId) === terminalId);
  const named = opened.some((s) => s.terminalId !== undefined);
  const open = mine ?? (options.onlyThisTerminal && named ? undefined : opened[0]);
  const id = open ? toPositiveInt(open.id) : null;
  if (id === null) throw new Error(NO_OPEN_SESSION);
  return id;
}
