import { LayoutGrid } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { isCurrent, sidebarEntries, useScreenRoutes } from './navigation';
import { useSettings } from '../config/settings';

export function QuickAccessSidebar() {
  const on = useSettings((s) => s.quickAccessSidebar);
  const profile = useSettings((s) => s.businessProfile);
  const features = useSettings((s) => s.features);
  const routes = useScreenRoutes();
  const { pathname } = useLocation();
  if (!on) return null;
  return (
    <nav className="quick-sidebar" aria-label="Quick access">
      {sidebarEntries(routes, profile, features).map((entry) => {
        const Icon = entry.icon ?? LayoutGrid;
        const current = isCurrent(entry.path, pathname);
        return (
          <Link key={entry.path} to={entry.path} className={`quick-entry${current ? ' current' : ''}`} aria-current={current ? 'page' : undefined}>
            <Icon size={20} aria-hidden="true" />
            <span>{entry.label}</span>
          </Link>
        );
      })}
    </nav>
  );
}
