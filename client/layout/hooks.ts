import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { useEmployeeSession } from '../auth/employeeSession';
import type { KeyBinding } from './navigation';
import { useOverlays } from './overlays';
import { useSettings } from '../config/settings';

function isEditable(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable;
}

/** The overlay keys, plus the keys the screens bind to their own paths. */
export function useKeyboardShortcuts(bindings: readonly KeyBinding[]): void {
  const navigate = useNavigate();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const overlays = useOverlays.getState();
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        overlays.toggleCommand();
        return;
      }
      if (e.key === 'F1') {
        e.preventDefault();
        overlays.setHelp(true);
        return;
      }
      if (e.key === 'Escape') {
        overlays.setHelp(false);
        overlays.setCommand(false);
        return;
      }
      const binding = bindings.find((b) => b.key === e.key);
      if (!binding) return;
      if (e.key === 'Enter') {
        // Enter belongs to whatever field has the focus.
        if (isEditable(document.activeElement) || isEditable(e.target as Element | null)) return;
      } else {
        e.preventDefault();
      }
      const target = binding.target();
      if (target !== null) navigate(target);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate, bindings]);
}

const ACTIVITY = ['mousemove', 'keydown', 'pointerdown', 'touchstart'] as const;

export function useIdleSignOut(): void {
  const minutes = useSettings((s) => s.autoLogoutMinutes);
  useEffect(() => {
    if (!(minutes > 0)) return;
    const ms = minutes * 60000;
    const fire = () => useEmployeeSession.getState().endSession();
    let timer = setTimeout(fire, ms);
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(fire, ms);
    };
    for (const name of ACTIVITY) window.addEventListener(name, restart, { passive: true });
    return () => {
      clearTimeout(timer);
      for (const name of ACTIVITY) window.removeEventListener(name, restart);
    };
  }, [minutes]);
}
