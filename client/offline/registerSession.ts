// The register session of this terminal on the service, found when a cash write needs its id.
import { api } from '../api/catalogue';
import { readList } from '../api/envelopes';
import { unwrap } from '../api/http';
import { toPositiveInt } from '../api/persist';

export const NO_OPEN_SESSION = 'No open register session found.';

type Rec = Record<string, unknown>;

/** The id of the first open session the service lists; throws NO_OPEN_SESSION without one. */
export async function findOpenSession(): Promise<number> {
  const sessions = readList<Rec>(await unwrap(api.getSessions()), ['sessions', 'data']);
  const open = sessions.find((s) => s && typeof s === 'object' && s.status === 'open');
  const id = open ? toPositiveInt(open.id) : null;
  if (id === null) throw new Error(NO_OPEN_SESSION);
  return id;
}
