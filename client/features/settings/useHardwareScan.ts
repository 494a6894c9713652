// The printers and serial ports the host sees, listed when the screen opens and on request.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listPrinters, listSerialPorts, type PrinterInfo, type SerialPortInfo } from '../../bridge/devices';
import { toast } from '../../layout/toast';

export function useHardwareScan(host: boolean) {
  const [printers, setPrinters] = useState<PrinterInfo[]>([]);
  const [ports, setPorts] = useState<SerialPortInfo[]>([]);
  const [scanning, setScanning] = useState(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const refresh = useCallback(async () => {
    if (!host) return;
    setScanning(true);
    try {
      const [p, s] = await Promise.all([listPrinters(), listSerialPorts()]);
      if (!alive.current) return;
      setPrinters(p);
      setPorts(s);
      if (p.length === 0 && s.length === 0) toast.info('No hardware detected');
      else toast.success(`Found ${p.length} printer(s), ${s.length} serial port(s)`);
    } catch {
      if (alive.current) toast.error('Hardware discovery failed');
    } finally {
      if (alive.current) setScanning(false);
    }
  }, [host]);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  return { printers, ports, scanning, refresh };
}
