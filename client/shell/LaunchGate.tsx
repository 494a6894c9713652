import { useEffect, useState, type ReactNode } from 'react';
import { env } from '../api/env';
import { onFlagsChanged, remoteFlag } from './telemetry';

/** Whether `app.pos` is live: the remote flag, else the build-time setting, else on. */
export function appPosEnabled(remote: boolean | undefined, buildSetting: string): boolean {
  if (typeof remote === 'boolean') return remote;
  const setting = buildSetting.trim().toLowerCase();
  if (setting === '1' || setting === 'true') return true;
  if (setting === '0' || setting === 'false') return false;
  return true;
}

export function LaunchGate({ children }: { children: ReactNode }) {
  const decide = () => appPosEnabled(remoteFlag('app.pos'), env.appPosFlag);
  const [enabled, setEnabled] = useState(decide);
  useEffect(() => onFlagsChanged(() => setEnabled(decide())), []);
  if (enabled) return <>{children}</>;
  return (
    <div className="centred-notice">
      <h1>Coming soon</h1>
      <p className="muted">This Halvo app isn’t live yet. We’ll light it up the moment it passes our own launch gate.</p>
    </div>
  );
}
