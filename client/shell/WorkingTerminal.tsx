import { useHeartbeat } from '../auth/heartbeat';
import { CommandPalette } from '../layout/CommandPalette';
import { useIdleSignOut, useKeyboardShortcuts } from '../layout/hooks';
import { ScreenRoutes } from '../layout/navigation';
import { ShortcutHelp } from '../layout/ShortcutHelp';
import { WorkingLayout } from '../layout/WorkingLayout';
import { LaunchGate } from './LaunchGate';
import { RouteTree } from './Routes';
import { KEY_BINDINGS, SCREEN_ROUTES } from './routes';

export function WorkingTerminal() {
  useKeyboardShortcuts(KEY_BINDINGS);
  useIdleSignOut();
  useHeartbeat();
  return (
    <ScreenRoutes.Provider value={SCREEN_ROUTES}>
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
    </ScreenRoutes.Provider>
  );
}
