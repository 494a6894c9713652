// The cart store belongs to the sale screen; the shell reads it from here.
export * from '../../features/pos/activeCart';
