// What other features may use of the sale: the current cart and its records.
export { CART_KEY, INITIAL_CART, cartOrderRef, useActiveCart, type ActiveCartState } from './activeCart';
export type { CartLine, CartProduct } from './cart';
