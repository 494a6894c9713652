import { useEffect } from 'react';
import { useHeartbeat } from '../auth/heartbeat';
import { CommandPalette } from '../layout/CommandPalette';
import { useIdleSignOut, useKeyboardShortcuts } from '../layout/hooks';
import { ScreenRoutes } from '../layout/navigation';
import { ShortcutHelp } from '../layout/ShortcutHelp';
import { takePrinterHint } from '../config/printerHint';
import { useParkedWorkReplay } from '../offline/parkedReplay';
import { WorkingLayout } from '../layout/WorkingLayout';
import { useActiveCart } from '../sale/activeCart';
import { LaunchGate } from './LaunchGate';
import { RouteTree } from './Routes';
import { KEY_BINDINGS, SCREEN_ROUTES } from './routes';

function openCartWarning(): string | null {
  const count = useActiveCart.getState().items.length;
  if (count === 0) return null;
  return `The cart has ${count} ${count === 1 ? 'line' : 'lines'} not yet charged. It stays on this till for whoever signs in next.`;
}

export function WorkingTerminal() {
  useEffect(() => void takePrinterHint(), []);
  useKeyboardShortcuts(KEY_BINDINGS);
  useIdleSignOut();
  useHeartbeat();
  useParkedWorkReplay();
  return (
    <ScreenRoutes.Provider value={SCREEN_ROUTES}>
      <WorkingLayout
        endSessionWarning={openCartWarning}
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
