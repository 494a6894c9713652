import type { ScreenRoute } from '../../layout/navigation';
import { placeholder } from '../../layout/placeholder';

export const routes: ScreenRoute[] = [{ path: '/close-session', label: 'Close Session', load: placeholder('Close Session') }];
