import { Suspense, type ComponentType } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import { useSettings } from '../config/settings';
import { NotFound } from './NotFound';
import { retryingLazy } from './retryingLazy';
import { SCREEN_ROUTES } from './routes';

// Screens load on demand, the first time their route is shown.
const SCREENS = new Map<string, ComponentType>(SCREEN_ROUTES.map((r) => [r.path, retryingLazy(r.load)]));

export function RouteTree() {
  const { pathname } = useLocation();
  const features = useSettings((s) => s.features);
  return (
    // Keyed by path: a move to another path builds the screen anew.
    <Routes key={pathname}>
      {SCREEN_ROUTES.map(({ path, feature }) => {
        const Screen = SCREENS.get(path)!;
        const element =
          feature && !features[feature] ? (
            <Navigate to="/" replace />
          ) : (
            <Suspense fallback={null}>
              <Screen />
            </Suspense>
          );
        return <Route key={path} path={path} element={element} />;
      })}
      <Route path="/offline" element={<Navigate to="/" replace />} />
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}
