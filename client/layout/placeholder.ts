import { createElement } from 'react';

/** The loader of a screen that is not built yet; it loads on demand like a real one. */
export function placeholder(title: string, frame: 'screen' | 'bare' = 'screen') {
  return async () => {
    const { NotAvailable } = await import('./NotAvailable');
    return { default: () => createElement(NotAvailable, { title, frame }) };
  };
}
