import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/cash-drop',
    label: 'Cash Drop',
    feature: 'cashDrawer',
    load: () => import('./CashDropScreen').then((m) => ({ default: m.CashDropScreen })),
    palette: { order: 140, label: 'Cash Drop / Paid Out' },
  },
];
