import { useEffect } from 'react';
import { api } from '../api/catalogue';
import { CommandPalette } from '../layout/CommandPalette';
import { useIdleSignOut, useKeyboardShortcuts } from '../layout/hooks';
import { ShortcutHelp } from '../layout/ShortcutHelp';
import { WorkingLayout } from '../layout/WorkingLayout';
import { LaunchGate } from './LaunchGate';
import { RouteTree } from './Routes';
import { useTerminalContext } from './stores/terminalContext';

const HEARTBEAT_MS = 60000;

function useHeartbeat() {
  const terminalId = useTerminalContext((s) => s.terminalId);
  useEffect(() => {
    if (terminalId === null) return;
    let running = false;
    const beat = () => {
      if (running) return;
      running = true;
      api
        .heartbeat(terminalId)
        .catch(() => {})
        .finally(() => {
          running = false;
        });
    };
    beat();
    const timer = setInterval(beat, HEARTBEAT_MS);
    return () => clearInterval(timer);
  }, [terminalId]);
}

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
