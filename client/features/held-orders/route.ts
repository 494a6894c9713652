import { Clock } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/held-orders',
    label: 'Held Orders',
    load: placeholder('Held Orders'),
    sidebar: { order: 110, label: 'Held', icon: Clock },
    palette: { order: 130, label: 'Held Orders' },
  },
];
