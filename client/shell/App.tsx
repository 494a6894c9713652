import { QueryClientProvider } from '@tanstack/react-query';
import { Suspense } from 'react';
import { I18nextProvider } from 'react-i18next';
import { BrowserRouter } from 'react-router';
import { Toaster } from 'sonner';
import { i18n } from '../layout/i18n';
import { ErrorBoundary } from './ErrorBoundary';
import { Gate } from './Gate';
import { queryClient } from './queryClient';

export function App() {
  return (
    <Suspense fallback={null}>
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={queryClient}>
          <BrowserRouter>
            <ErrorBoundary>
              <Gate />
            </ErrorBoundary>
            <Toaster expand={false} richColors position="top-center" />
          </BrowserRouter>
        </QueryClientProvider>
      </I18nextProvider>
    </Suspense>
  );
}
