import type { ScreenRoute } from '../../layout/navigation';

export const routes: ScreenRoute[] = [
  {
    path: '/staff',
    label: 'Staff',
    load: () => import('./StaffScreen').then((m) => ({ default: m.StaffScreen })),
    palette: { order: 180, label: 'Staff & Permissions' },
  },
];
