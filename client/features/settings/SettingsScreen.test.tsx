import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { HOST_GLOBAL } from '../../bridge/host';
import { DEFAULT_SETTINGS, useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { SettingsScreen } from './SettingsScreen';

const SLOW = { timeout: 10000 };
useSelfHostTestServer();

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

/** A stand-in host: each command answers from the table, a thrown value is the host's rejection. */
function host(answers: Answers) {
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    const answer = answers[command];
    if (!answer) throw `unknown command ${command}`;
    return answer(args);
  });
  window[HOST_GLOBAL] = { invoke, transformCallback: () => 1, unregisterCallback: () => {} };
  return invoke;
}

const printers = [
  { name: 'Kitchen', is_default: false, connection_type: 'network' },
  { name: 'TM-T20', is_default: true, connection_type: 'usb' },
];
const ports = [
  { port_name: '/dev/ttyUSB0', manufacturer: 'FTDI', product: 'FT232R', vid: 1027, pid: 24577 },
  { port_name: '/dev/ttyS0', manufacturer: null, product: null, vid: null, pid: null },
];
const status = (s: string, message: string) => ({ name: 'x', status: s, message, device_type: 'thermal' });

let toasts: { success: ReturnType<typeof vi.spyOn>; error: ReturnType<typeof vi.spyOn>; info: ReturnType<typeof vi.spyOn> };
beforeEach(() => {
  useSettings.setState({ ...DEFAULT_SETTINGS });
  useSettings.getState().resetToDefaults();
  toasts = {
    success: vi.spyOn(toast, 'success').mockImplementation(() => ''),
    error: vi.spyOn(toast, 'error').mockImplementation(() => ''),
    info: vi.spyOn(toast, 'info').mockImplementation(() => ''),
  };
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window[HOST_GLOBAL];
});

const show = () => render(<MemoryRouter><SettingsScreen /></MemoryRouter>);
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement & HTMLSelectElement;
const optionTexts = (select: HTMLSelectElement) => Array.from(select.options).map((o) => o.textContent);

describe('hardware scan', () => {
  it('lists the queues and ports it finds and offers them instead of free text', async () => {
    host({ list_printers: () => printers, list_serial_ports: () => ports });
    show();
    await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Found 2 printer(s), 2 serial port(s)'), SLOW);
    expect(screen.getByText('2 printer(s) · 2 serial port(s) detected')).toBeTruthy();
    // The stored "Default" queue is not installed here: it stays selectable rather than silently changing.
    expect(optionTexts(field('Windows printer name'))).toEqual(['Default', 'Kitchen - network', 'TM-T20 (default) - usb']);

    fireEvent.change(field('Transport'), { target: { value: 'serial' } });
    expect(optionTexts(field('Serial port'))).toEqual(['- select port -', '/dev/ttyUSB0 (FT232R)', '/dev/ttyS0']);
    fireEvent.change(field('Serial port'), { target: { value: '/dev/ttyS0' } });
    expect(useSettings.getState().printer.serialPort).toBe('/dev/ttyS0');
  });

  it.each([
    ['nothing found', { list_printers: () => [], list_serial_ports: () => [] }, 'info', 'No hardware detected'],
    ['a listing fails', { list_printers: () => printers, list_serial_ports: () => { throw 'udev unavailable'; } }, 'error', 'Hardware discovery failed'],
  ] as const)('%s: free-text inputs stay', async (_, answers, kind, message) => {
    host(answers);
    show();
    await vi.waitFor(() => expect(toasts[kind]).toHaveBeenCalledWith(message), SLOW);
    expect(field('Windows printer name').tagName).toBe('INPUT');
    expect(field('Windows printer name').placeholder).toBe('e.g. EPSON TM-T88VI');
  });
});

describe('hardware status', () => {
  const lists = { list_printers: () => [], list_serial_ports: () => [] };

  it('checks what is entered and shows one row per switched-on device', async () => {
    useSettings.getState().setBusinessProfile('restaurant');
    useSettings.getState().setFeature('cashDrawer', false);
    const invoke = host({
      ...lists,
      check_hardware: () => ({
        printer: status('unreachable', 'Windows spooler not available on this platform'),
        drawer: status('unreachable', 'Drawer shares printer connection'),
        kds: status('not_configured', 'No KDS hardware configured'),
      }),
    });
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Test connections' }));
    const rows = await screen.findAllByRole('listitem');
    expect(rows.map((r) => r.textContent)).toEqual([
      'PrinterWindows spooler not available on this platformUnreachable',
      'KDS displayNo KDS hardware configuredNot configured',
    ]);
    const call = invoke.mock.calls.find(([c]) => c === 'check_hardware');
    expect(call?.[1]).toMatchObject({ config: { printer_transport: 'windows', printer_name: 'Default', drawer_transport: 'printer', kds_transport: 'none' } });
  });

  it('shows a rejected check as its text', async () => {
    host({ ...lists, check_hardware: () => { throw new Error('config: printer_port must not be 0'); } });
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Test connections' }));
    expect(await screen.findByText('config: printer_port must not be 0')).toBeTruthy();
    expect(screen.queryAllByRole('listitem')).toHaveLength(0);
  });

  it('prints the test page on the configured printer, kicking the drawer only when ticked', async () => {
    useSettings.getState().setPrinter({ transport: 'network', networkHost: '127.0.0.1', networkPort: 9100, charset: 'pc858' });
    const invoke = host({ ...lists, print_receipt: () => 'Receipt printed on 127.0.0.1:9100' });
    show();
    const print = screen.getByRole('button', { name: 'Print test page' });
    fireEvent.click(print);
    await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Test page printed'), SLOW);
    fireEvent.click(screen.getByLabelText('Open the drawer with the test page'));
    fireEvent.click(print);
    await vi.waitFor(() => expect(invoke.mock.calls.filter(([c]) => c === 'print_receipt')).toHaveLength(2), SLOW);
    const [first, second] = invoke.mock.calls.filter(([c]) => c === 'print_receipt').map(([, a]) => a as { config: unknown; receipt: Record<string, unknown> });
    expect(first?.config).toEqual({ transport: 'network', target: '127.0.0.1', port: 9100, charset: 'pc858' });
    expect(first?.receipt).toMatchObject({ business_name: 'Halvo POS test page', open_drawer: false });
    expect(second?.receipt).toMatchObject({ open_drawer: true, drawer_pin: 2 });
  });
});

describe('network discovery', () => {
  it('scans the typed subnet and one tap fills the printer host and port', async () => {
    let finish: (v: unknown) => void = () => {};
    const invoke = host({
      list_printers: () => [],
      list_serial_ports: () => [],
      discover_network_hardware: () => new Promise((r) => (finish = r)),
    });
    show();
    const devices = screen.getByRole('group', { name: 'Network devices' });
    fireEvent.change(within(devices).getByRole('textbox'), { target: { value: ' 10.0.5 ' } });
    fireEvent.click(within(devices).getByRole('button', { name: 'Find network devices' }));
    expect(await within(devices).findByRole('status')).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith('discover_network_hardware', { subnetPrefix: '10.0.5', timeoutMs: 300 }, undefined);

    finish([{ host: '10.0.5.7', port: 9101, device_type: 'star_micronics', label: 'Star Micronics receipt printer (port 2) at 10.0.5.7:9101' }]);
    fireEvent.click(await within(devices).findByRole('button', { name: 'Use 10.0.5.7:9101 as receipt printer' }));
    expect(useSettings.getState().printer).toMatchObject({ transport: 'network', networkHost: '10.0.5.7', networkPort: 9101 });
    expect((field('Printer host / IP') as HTMLInputElement).value).toBe('10.0.5.7');
  });
});
