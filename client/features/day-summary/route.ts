import { CalendarDays } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/day-summary',
    label: 'Day Summary',
    load: placeholder('Day Summary'),
    sidebar: { order: 100, label: 'Day', icon: CalendarDays },
    palette: { order: 110, label: 'Day Summary' },
  },
];
