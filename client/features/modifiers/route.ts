import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  { path: '/modifiers', label: 'Modifiers', feature: 'modifiers', load: placeholder('Modifiers'), palette: { order: 60, label: 'Go to Modifiers' } },
];
