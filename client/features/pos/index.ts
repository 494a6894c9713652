// What other features may use of the sale: the cart, its records, the held orders
// parked on this terminal and the order request built from the cart.
export { CART_KEY, INITIAL_CART, cartOrderRef, useActiveCart, type ActiveCartState } from './activeCart';
export { restoreLine, type CartLine, type CartProduct } from './cart';
export { HELD_ORDERS_KEY, useHeldOrders, type HeldOrder, type HeldOrderLine } from './heldOrders';
export { buildOrderRequest, createdOrderId, linesNotOnOrder, orderItem, wholePositive, type OrderRequest, type OrderRequestItem } from './orderRequest';
export { renewCart } from './saleActions';
