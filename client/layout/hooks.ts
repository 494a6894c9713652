import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { cartOrderRef, useActiveCart } from '../shell/stores/activeCart';
import { useEmployeeSession } from '../shell/stores/employeeSession';
import { useSettings } from '../shell/stores/settings';
import { useOverlays } from './overlays';

function isEditable(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable;
}

export function useKeyboardShortcuts(): void {
  const navigate = useNavigate();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const overlays = useOverlays.getState();
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        overlays.toggleCommand();
      } else if (e.key === 'F1') {
        e.preventDefault();
        overlays.setHelp(true);
      } else if (e.key === 'F2' || e.key === 'F3') {
        e.preventDefault();
        const ref = encodeURIComponent(cartOrderRef(useActiveCart.getState()));
        navigate(`${e.key === 'F2' ? '/discount/' : '/refund/'}${ref}`);
      } else if (e.key === 'Escape') {
        overlays.setHelp(false);
        overlays.setCommand(false);
      } else if (e.key === 'Enter') {
        if (isEditable(document.activeElement) || isEditable(e.target as Element | null)) return;
        if (useActiveCart.getState().items.length > 0) navigate('/payment');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate]);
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
