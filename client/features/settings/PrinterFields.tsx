// The receipt printer's and the kitchen device's connection fields.
import type { PrinterInfo, SerialPortInfo } from '../../bridge/devices';
import { Check, NumberField, SelectField, TextField } from '../../layout/components';
import { CHARSETS, useSettings, type KdsHardwareSettings, type PrinterSettings } from '../../config/settings';

const PRINTER_BAUDS = [9600, 19200, 38400, 57600, 115200];
const KDS_BAUDS = [9600, 19200, 38400, 115200];

const CHARSET_OPTIONS = CHARSETS.map((c) => [c.value, c.label] as const);

function SerialPortField({ ports, value, placeholder, onChange }: { ports: SerialPortInfo[]; value: string; placeholder: string; onChange(v: string): void }) {
  if (ports.length === 0) return <TextField label="Serial port" value={value} placeholder={placeholder} onChange={onChange} />;
  const options: [string, string][] = [['', '- select port -'], ...ports.map((p): [string, string] => [p.portName, p.product ? `${p.portName} (${p.product})` : p.portName])];
  // A stored port that is not plugged in now stays visible rather than silently showing another.
  if (value && !ports.some((p) => p.portName === value)) options.push([value, `${value} (not found)`]);
  return <SelectField label="Serial port" value={value} options={options} onChange={onChange} />;
}

function printerOptionText(p: PrinterInfo): string {
  return `${p.name}${p.isDefault ? ' (default)' : ''}${p.connectionType ? ` - ${p.connectionType}` : ''}`;
}

export function PrinterFields({ printer, printers, ports, drawerOn }: { printer: PrinterSettings; printers: PrinterInfo[]; ports: SerialPortInfo[]; drawerOn: boolean }) {
  const setPrinter = useSettings((s) => s.setPrinter);
  const queueOptions: [string, string][] = printers.map((p) => [p.name, printerOptionText(p)]);
  if (printer.name && !printers.some((p) => p.name === printer.name)) queueOptions.unshift([printer.name, printer.name]);
  return (
    <div className="settings-grid">
      <SelectField
        label="Transport"
        value={printer.transport}
        options={[['windows', 'Windows Spooler'], ['serial', 'Serial / USB-Serial'], ['network', 'Network (TCP/IP)']]}
        onChange={(transport) => setPrinter({ transport })}
      />
      {printer.transport === 'windows' ? (
        printers.length > 0 ? (
          <SelectField label="Windows printer name" value={printer.name} options={queueOptions} onChange={(name) => setPrinter({ name })} />
        ) : (
          <TextField label="Windows printer name" value={printer.name} placeholder="e.g. EPSON TM-T88VI" onChange={(name) => setPrinter({ name })} />
        )
      ) : null}
      {printer.transport === 'serial' ? (
        <>
          <SerialPortField ports={ports} value={printer.serialPort} placeholder="e.g. /dev/tty.usbserial-1420 or COM3" onChange={(serialPort) => setPrinter({ serialPort })} />
          <SelectField label="Baud rate" value={printer.serialBaudRate} options={PRINTER_BAUDS.map((b) => [b, String(b)] as const)} onChange={(serialBaudRate) => setPrinter({ serialBaudRate })} />
        </>
      ) : null}
      {printer.transport === 'network' ? (
        <>
          <TextField label="Printer host / IP" value={printer.networkHost} placeholder="e.g. 192.168.1.100" onChange={(networkHost) => setPrinter({ networkHost })} />
          <NumberField label="TCP port" value={printer.networkPort} min={1} max={65535} onChange={(networkPort) => setPrinter({ networkPort })} />
        </>
      ) : null}
      <NumberField label="Copies" value={printer.copies} min={1} max={5} onChange={(copies) => setPrinter({ copies })} />
      <SelectField label="Character set" value={printer.charset ?? 'utf8'} options={CHARSET_OPTIONS} onChange={(charset) => setPrinter({ charset })} />
      {drawerOn ? (
        <div className="settings-row">
          <Check label="Kick cash drawer on print" checked={printer.cashDrawerKick} onChange={(cashDrawerKick) => setPrinter({ cashDrawerKick })} />
          {printer.cashDrawerKick ? (
            <SelectField label="Drawer pin" value={printer.drawerPin} options={[[2, 'Pin 2 (most printers)'], [5, 'Pin 5']]} onChange={(drawerPin) => setPrinter({ drawerPin })} />
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export function KdsFields({ kds, ports }: { kds: KdsHardwareSettings; ports: SerialPortInfo[] }) {
  const setKds = useSettings((s) => s.setKdsHardware);
  return (
    <>
      <p className="muted settings-note">
        Connect a dedicated hardware KDS display (VFD, kitchen screen) via serial or network. Set to None to use the browser-based KDS only.
      </p>
      <div className="settings-grid">
        <SelectField
          label="Transport"
          value={kds.transport}
          options={[['none', 'None (software KDS only)'], ['serial', 'Serial / USB-Serial'], ['network', 'Network (TCP/IP)']]}
          onChange={(transport) => setKds({ transport })}
        />
        {kds.transport === 'serial' ? (
          <>
            <SerialPortField ports={ports} value={kds.serialPort} placeholder="e.g. /dev/tty.usbserial-1420" onChange={(serialPort) => setKds({ serialPort })} />
            <SelectField label="Baud rate" value={kds.serialBaudRate} options={KDS_BAUDS.map((b) => [b, String(b)] as const)} onChange={(serialBaudRate) => setKds({ serialBaudRate })} />
          </>
        ) : null}
        {kds.transport === 'network' ? (
          <>
            <TextField label="Host / IP" value={kds.networkHost} placeholder="e.g. 192.168.1.200" onChange={(networkHost) => setKds({ networkHost })} />
            <NumberField label="Port" value={kds.networkPort} min={1} max={65535} onChange={(networkPort) => setKds({ networkPort })} />
          </>
        ) : null}
        {kds.transport !== 'none' ? (
          <SelectField label="Character set" value={kds.charset ?? 'utf8'} options={CHARSET_OPTIONS} onChange={(charset) => setKds({ charset })} />
        ) : null}
      </div>
    </>
  );
}
