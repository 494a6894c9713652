import { ArrowLeftRight, LogOut, Server } from 'lucide-react';
import { useState } from 'react';
import { deleteTokenCookie } from '../../api/cookies';
import { apiBase, useServerConfig } from '../../api/serverConfig';
import { useEmployeeSession } from '../../auth/employeeSession';
import { useTerminalContext } from '../../auth/terminalContext';
import { useUser } from '../../auth/user';
import { ConfirmDialog } from '../../layout/components/ConfirmDialog';
import { useSettings } from '../../config/settings';
import { useActiveCart } from '../../sale/activeCart';

type Ask = null | 'sign-out' | 'server' | 'terminal';

const cartIsOpen = () => useActiveCart.getState().items.length > 0;
const CART_NOTE = ' The open cart on this till is discarded.';

/**
 * Leaves the business account: the till forgets its token, its binding and its cart, and
 * opens the server choice with this server still suggested, so the next account signs in
 * here or elsewhere. Parked offline work is kept.
 */
export function leaveAccount(): void {
  deleteTokenCookie();
  useUser.getState().signOut();
  useEmployeeSession.getState().endSession();
  useActiveCart.getState().clearCart();
  useTerminalContext.getState().clear();
  useServerConfig.getState().reopenChoice();
}

/** Back to the location and terminal picker, as the settings screen's Reassign does. */
export function changeTerminal(): void {
  useActiveCart.getState().clearCart();
  useTerminalContext.getState().clear();
}

function serverName(): string {
  try {
    return new URL(apiBase()).host;
  } catch {
    return apiBase();
  }
}

/** The ways out of the picker and the staff list: another terminal, another server, another account. */
export function AccountActions({ terminal = false }: { terminal?: boolean }) {
  const [ask, setAsk] = useState<Ask>(null);
  const profileName = useUser((s) => s.businessProfile?.name ?? '');
  const settingsName = useSettings((s) => s.business.name);
  const business = profileName || settingsName.trim() || 'this business';
  const note = cartIsOpen() ? CART_NOTE : '';

  const dialogs: Record<Exclude<Ask, null>, { title: string; message: string; confirm: string; run(): void }> = {
    'sign-out': {
      title: `Sign out of ${business}?`,
      message: `Staff cannot sign in on this till until a business account signs in again.${note}`,
      confirm: 'Sign out',
      run: leaveAccount,
    },
    server: {
      title: 'Change server?',
      message: `This till signs out of ${business} on ${serverName()} and asks where your Halvo server is.${note}`,
      confirm: 'Change server',
      run: leaveAccount,
    },
    terminal: {
      title: 'Change terminal?',
      message: `This till stops being its current terminal and asks for a location and terminal.${note}`,
      confirm: 'Change terminal',
      run: changeTerminal,
    },
  };
  const open = ask ? dialogs[ask] : null;

  return (
    <nav className="account-actions" aria-label="Account">
      <span className="muted">
        {business} · {serverName()}
      </span>
      <div className="account-buttons">
        {terminal ? (
          <button type="button" className="link-button" onClick={() => setAsk('terminal')}>
            <ArrowLeftRight size={14} aria-hidden="true" /> Change terminal
          </button>
        ) : null}
        <button type="button" className="link-button" onClick={() => setAsk('server')}>
          <Server size={14} aria-hidden="true" /> Change server
        </button>
        <button type="button" className="link-button" onClick={() => setAsk('sign-out')}>
          <LogOut size={14} aria-hidden="true" /> Sign out
        </button>
      </div>
      <ConfirmDialog
        open={open !== null}
        title={open?.title ?? ''}
        message={open?.message}
        confirmText={open?.confirm}
        danger
        onCancel={() => setAsk(null)}
        onConfirm={() => {
          setAsk(null);
          open?.run();
        }}
      />
    </nav>
  );
}
