import { useHeartbeat } from '../auth/heartbeat';
import { CommandPalette } from '../layout/CommandPalette';
import { useIdleSignOut, useKeyboardShortcuts } from '../layout/hooks';
import { ShortcutHelp } from '../layout/ShortcutHelp';
import { WorkingLayout } from '../layout/WorkingLayout';
import { LaunchGate } from './LaunchGate';
import { RouteTree } from './Routes';

export function WorkingTerminal() {
  useKeyboardShortcuts();
  useIdleSignOut();
  useHeartbeat();
  return (
    <WorkingLayout
      overlays={
        <>
          <CommandPalette />
          <ShortcutHelp />
        </>
      }
    >
      <LaunchGate>
        <RouteTree />
      </LaunchGate>
    </WorkingLayout>
  );
}
