import { QueryClientProvider } from '@tanstack/react-query';
import { Suspense } from 'react';
import { BrowserRouter } from 'react-router';
import { Toaster } from 'sonner';
import { ErrorBoundary } from './ErrorBoundary';
import { Gate } from './Gate';
import { queryClient } from './queryClient';

export function App() {
  return (
    <Suspense fallback={null}>
      <QueryClientProvider client={queryClient}>
        <BrowserRouter>
          <ErrorBoundary>
            <Gate />
          </ErrorBoundary>
          <Toaster expand={false} richColors position="top-center" />
        </BrowserRouter>
      </QueryClientProvider>
    </Suspense>
  );
}
