import { CalendarDays } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/day-summary',
    label: 'Day Summary',
    load: () => import('./DaySummaryScreen').then((m) => ({ default: m.DaySummaryScreen })),
    sidebar: { order: 100, label: 'Day', icon: CalendarDays },
    palette: { order: 110, label: 'Day Summary' },
  },
];
