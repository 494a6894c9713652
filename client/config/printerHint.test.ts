import { beforeEach, describe, expect, it } from 'vitest';
import { applyPrinterHint, readPrinterHint } from './printerHint';
import { DEFAULT_PRINTER, useSettings } from './settings';

describe('printer hint', () => {
  beforeEach(() => useSettings.setState({ printer: { ...DEFAULT_PRINTER } }));

  it.each([
    [{ devices: { receipt_printer: { transport: 'network', host: '127.0.0.1', port: 9100 } } }, { host: '127.0.0.1', port: 9100 }],
    [{ devices: {} }, null],
    [{ devices: { receipt_printer: { transport: 'network', host: 'printer.local', port: 9100 } } }, null],
    [{ devices: { receipt_printer: { transport: 'serial', host: '127.0.0.1', port: 9100 } } }, null],
    [{ devices: { receipt_printer: { transport: 'network', host: '127.0.0.1', port: 70000 } } }, null],
    [null, null],
  ])('reads %j', (body, want) => expect(readPrinterHint(body)).toEqual(want));

  it('fills untouched settings and never replaces what an installer set', () => {
    expect(applyPrinterHint({ host: '127.0.0.1', port: 9100 })).toBe(true);
    expect(useSettings.getState().printer).toMatchObject({ transport: 'network', networkHost: '127.0.0.1', networkPort: 9100 });

    useSettings.setState({ printer: { ...DEFAULT_PRINTER, name: 'Kitchen-USB' } });
    expect(applyPrinterHint({ host: '127.0.0.1', port: 9100 })).toBe(false);
    expect(useSettings.getState().printer.transport).toBe('windows');
  });
});
