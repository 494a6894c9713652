import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/close-session',
    label: 'Close Session',
    load: () => import('./CloseSessionScreen').then((m) => ({ default: m.CloseSessionScreen })),
    palette: { order: 145, label: 'Close Session' },
  },
];
