// The records the client hands to the host's commands, exactly as the host reads
// them: snake_case keys, every optional value sent as null rather than left out.

export type PrinterTransport = 'serial' | 'network' | 'windows';

/** What the receipt printer and its drawer use when the settings leave a value out. */
export const PRINTER_DEFAULTS = { baudRate: 9600, networkPort: 9100, drawerPin: 2 } as const;

/** Where a receipt goes. `port` is the baud rate for serial, the TCP port for network. */
export interface PrinterConfig {
  transport: PrinterTransport;
  target: string;
  port: number | null;
  /** Code page of the printer ("pc858", …); left out for the printer's own UTF-8. */
  charset?: string;
}

export interface ReceiptItem {
  name: string;
  quantity: number;
  unit_price: number;
  total: number;
  modifiers: string[];
  notes: string | null;
}

export interface ReceiptData {
  business_name: string;
  business_address: string | null;
  business_phone: string | null;
  order_number: string;
  order_type: string | null;
  cashier_name: string | null;
  table_number: string | null;
  items: ReceiptItem[];
  subtotal: number;
  tax_amount: number;
  discount_amount: number;
  tip_amount: number;
  total: number;
  payment_method: string;
  amount_paid: number;
  change_due: number;
  footer_message: string | null;
  open_drawer: boolean;
  drawer_pin: number | null;
  /** A reprint: the host marks it as a copy. */
  copy?: boolean;
}

export interface KdsItem {
  name: string;
  quantity: number;
  notes: string | null;
  modifiers: string[];
}

export interface KdsTicket {
  order_number: string;
  station: string | null;
  order_type: string | null;
  table_number: string | null;
  items: KdsItem[];
  created_at: string | null;
}

/** The settings the health check tries; absent or null values take the host's defaults. */
export interface HealthCheckConfig {
  printer_transport: string;
  printer_serial_port?: string | null;
  printer_baud_rate?: number | null;
  printer_host?: string | null;
  printer_port?: number | null;
  printer_name?: string | null;
  drawer_transport?: string | null;
  drawer_serial_port?: string | null;
  drawer_baud_rate?: number | null;
  drawer_host?: string | null;
  drawer_port?: number | null;
  kds_transport: string;
  kds_serial_port?: string | null;
  kds_baud_rate?: number | null;
  kds_host?: string | null;
  kds_port?: number | null;
  retry_count?: number | null;
}

/** One open port found by the network scan. */
export interface DiscoveredDevice {
  host: string;
  port: number;
  device_type: string;
  label: string;
}
