// The terminal's order status vocabulary.
export type BadgeColour = 'blue' | 'sky' | 'amber' | 'teal' | 'lime' | 'emerald' | 'red' | 'purple' | 'grey';

export const ORDER_STATUSES = {
  pending: { label: 'Pending', colour: 'blue', active: true },
  confirmed: { label: 'Confirmed', colour: 'sky', active: true },
  preparing: { label: 'Preparing', colour: 'amber', active: true },
  ready: { label: 'Ready', colour: 'teal', active: true },
  served: { label: 'Served', colour: 'lime', active: true },
  paid: { label: 'Paid', colour: 'emerald', active: false },
  cancelled: { label: 'Cancelled', colour: 'red', active: false },
  voided: { label: 'Voided', colour: 'red', active: false },
  refunded: { label: 'Refunded', colour: 'purple', active: false },
  held: { label: 'Held', colour: 'grey', active: true },
  open: { label: 'Open', colour: 'blue', active: true },
  sent: { label: 'Submitted', colour: 'amber', active: true },
} as const satisfies Record<string, { label: string; colour: BadgeColour; active: boolean }>;

export type OrderStatus = keyof typeof ORDER_STATUSES;

/** A backend status as the terminal knows it; anything unknown reads as pending. */
export function orderStatus(value: unknown): OrderStatus {
  return typeof value === 'string' && Object.hasOwn(ORDER_STATUSES, value) ? (value as OrderStatus) : 'pending';
}

/** Active orders are those that can still be voided. */
export const isActive = (status: OrderStatus) => ORDER_STATUSES[status].active;
