import { Bot, LogOut, Moon, Sun } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { useEmployeeSession } from '../auth/employeeSession';
import { useSettings } from '../config/settings';
import { useUser } from '../auth/user';
import { BrandMark } from './BrandMark';
import { ConfirmDialog } from './components/ConfirmDialog';
import { pageLabel, useScreenRoutes } from './navigation';
import { useTheme } from './theme';

function AssistantPanel({ onClose }: { onClose(): void }) {
  const { pathname } = useLocation();
  const label = pageLabel(useScreenRoutes(), pathname);
  return (
    <aside className="assistant-panel" aria-label="Nivra AI">
      <div className="assistant-head">
        <strong>Nivra AI</strong>
        <button type="button" className="icon-button" onClick={onClose} aria-label="Close Nivra AI">
          ×
        </button>
      </div>
      <p className="muted">{label ? `Current page: ${label}` : 'Current page'}</p>
    </aside>
  );
}

export function WorkingLayout({
  children,
  overlays,
  endSessionWarning,
}: {
  children: ReactNode;
  overlays?: ReactNode;
  /** A reason to ask before the session ends (an open cart), or null to end it at once. */
  endSessionWarning?: () => string | null;
}) {
  const theme = useTheme((s) => s.theme);
  const toggleTheme = useTheme((s) => s.toggle);
  const settingsName = useSettings((s) => s.business.name);
  const profileName = useUser((s) => s.businessProfile?.name ?? '');
  const endSession = useEmployeeSession((s) => s.endSession);
  const [assistantOpen, setAssistantOpen] = useState(false);
  const [warning, setWarning] = useState<string | null>(null);
  const askToEnd = () => {
    const reason = endSessionWarning?.() ?? null;
    if (reason) setWarning(reason);
    else endSession();
  };
  const displayName = settingsName.trim() || profileName;

  return (
    <div className="working-layout" data-theme={theme}>
      <header className="app-header">
        <BrandMark />
        <div className="header-actions">
          <span className="business-name">{displayName}</span>
          <button
            type="button"
            className={`pill-button${assistantOpen ? ' active' : ''}`}
            aria-pressed={assistantOpen}
            onClick={() => setAssistantOpen((o) => !o)}
          >
            <Bot size={16} aria-hidden="true" /> Nivra AI
          </button>
          <button type="button" className="icon-button" aria-label="Toggle theme" title="Toggle theme" onClick={toggleTheme}>
            {theme === 'dark' ? <Sun size={18} aria-hidden="true" /> : <Moon size={18} aria-hidden="true" />}
          </button>
          {/* Named apart from closing the register: signing out leaves the drawer's session open. */}
          <button type="button" className="pill-button" title="Sign the employee out; the register stays open" onClick={askToEnd}>
            <LogOut size={16} aria-hidden="true" /> Sign out
          </button>
        </div>
      </header>
      <div className="main-area">
        <main className="screen-area">{children}</main>
        {assistantOpen ? <AssistantPanel onClose={() => setAssistantOpen(false)} /> : null}
      </div>
      {overlays}
      <ConfirmDialog
        open={warning !== null}
        title="Sign out?"
        message={warning ?? undefined}
        confirmText="Sign out"
        cancelText="Keep working"
        onCancel={() => setWarning(null)}
        onConfirm={() => {
          setWarning(null);
          endSession();
        }}
      />
    </div>
  );
}
