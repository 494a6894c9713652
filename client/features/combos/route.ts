import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [
  { path: '/combos', label: 'Combos', feature: 'combos', load: placeholder('Combos'), palette: { order: 50, label: 'Go to Combos' } },
];
