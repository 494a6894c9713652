import { Wallet } from 'lucide-react';
import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/cash-drop',
    label: 'Cash Drop',
    feature: 'cashDrawer',
    load: () => import('./CashDropScreen').then((m) => ({ default: m.CashDropScreen })),
    // The register by touch: opening float, drops and the way to closing it.
    sidebar: { order: 105, label: 'Register', icon: Wallet },
    palette: { order: 140, label: 'Cash Drop / Paid Out' },
  },
];
