import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/override',
    label: 'Manager Override',
    load: () => import('./ManagerOverrideScreen').then((m) => ({ default: m.ManagerOverrideScreen })),
    palette: { order: 170, label: 'Manager Actions' },
  },
];
