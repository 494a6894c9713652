import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  {
    path: '/cash-drop',
    label: 'Cash Drop',
    feature: 'cashDrawer',
    load: placeholder('Cash Drop'),
    palette: { order: 140, label: 'Cash Drop / Paid Out' },
  },
];
