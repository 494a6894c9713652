import { useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { QuickAccessSidebar } from './Sidebar';

let titleBadge: ComponentType | null = null;

/** The badge the title bar shows instead of the plain one (the offline layer's, with its count). */
export function setTitleBadge(badge: ComponentType | null): void {
  titleBadge = badge;
}

export function OfflineBadge() {
  const Badge = titleBadge ?? BrowserOfflineBadge;
  return <Badge />;
}

function BrowserOfflineBadge() {
  const [online, setOnline] = useState(() => (typeof navigator === 'undefined' ? true : navigator.onLine !== false));
  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    return () => {
      window.removeEventListener('online', up);
      window.removeEventListener('offline', down);
    };
  }, []);
  if (online) return null;
  return (
    <span className="offline-badge">
      <span className="dot" aria-hidden="true" /> Offline
    </span>
  );
}

export interface ScreenFrameProps {
  title: string;
  subtitle?: string;
  actions?: ReactNode;
  showBack?: boolean;
  children?: ReactNode;
}

export function ScreenFrame({ title, subtitle, actions, showBack = true, children }: ScreenFrameProps) {
  const navigate = useNavigate();
  return (
    <div className="screen-frame">
      <QuickAccessSidebar />
      <section className="screen-body">
        <div className="title-bar">
          {showBack ? (
            <button type="button" className="icon-button" aria-label="Go back" onClick={() => navigate(-1)}>
              ←
            </button>
          ) : null}
          <div className="titles">
            <h1 className="ellipsis">{title}</h1>
            {subtitle ? <p className="ellipsis muted">{subtitle}</p> : null}
          </div>
          <div className="title-actions">
            <OfflineBadge />
            {actions}
          </div>
        </div>
        <div className="screen-content">{children}</div>
      </section>
    </div>
  );
}
