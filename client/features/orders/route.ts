import { LayoutGrid } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/orders',
    label: 'Orders',
    load: () => import('./OrdersScreen').then((m) => ({ default: m.OrdersScreen })),
    sidebar: { order: 40, label: 'Orders', icon: LayoutGrid },
    palette: { order: 30, label: 'Go to Orders' },
  },
];
