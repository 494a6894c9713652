import { Clock } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/held-orders',
    label: 'Held Orders',
    load: () => import('./HeldOrdersScreen').then((m) => ({ default: m.HeldOrdersScreen })),
    sidebar: { order: 110, label: 'Held', icon: Clock },
    palette: { order: 130, label: 'Held Orders' },
  },
];
