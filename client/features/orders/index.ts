// What other features may use of the orders: the status vocabulary and the reading of backend orders.
export { ORDER_STATUSES, isActive, orderStatus, type BadgeColour, type OrderStatus } from './status';
export { orderList, readOrder, readOrderLine, readOrders, singleOrder, type OrderLineSummary, type OrderSummary } from './summary';
