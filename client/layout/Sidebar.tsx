import {
  CalendarDays, ChefHat, Clock, Gift, LayoutGrid, Package, Receipt, Settings, ShoppingCart, Table2, Users, Utensils,
  type LucideIcon,
} from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { useSettings } from '../shell/stores/settings';
import { isCurrent, sidebarEntries } from './navigation';

const ICONS: Record<string, LucideIcon> = {
  '/': ShoppingCart,
  '/menu': Utensils,
  '/inventory': Package,
  '/orders': LayoutGrid,
  '/tables': Table2,
  '/kds': ChefHat,
  '/customer-lookup': Users,
  '/gift-cards': Gift,
  '/receipts': Receipt,
  '/day-summary': CalendarDays,
  '/held-orders': Clock,
  '/settings': Settings,
};

export function QuickAccessSidebar() {
  const on = useSettings((s) => s.quickAccessSidebar);
  const profile = useSettings((s) => s.businessProfile);
  const features = useSettings((s) => s.features);
  const { pathname } = useLocation();
  if (!on) return null;
  return (
    <nav className="quick-sidebar" aria-label="Quick access">
      {sidebarEntries(profile, features).map((entry) => {
        const Icon = ICONS[entry.path] ?? LayoutGrid;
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
