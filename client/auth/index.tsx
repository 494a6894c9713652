import { BrandMark } from '../layout/BrandMark';

// Location/terminal binding and staff PIN sign-in are not built yet; the gate still
// stops here so nothing past it runs without a bound terminal and an employee.
function Pending({ title }: { title: string }) {
  return (
    <div className="full-screen-view">
      <BrandMark suffix="POS" />
      <h1>{title}</h1>
      <p className="muted">This screen is not available yet.</p>
    </div>
  );
}

export function LocationPicker(_: { onComplete(locationId: number, terminalId: number): void }) {
  return <Pending title="Location and terminal" />;
}

export function StaffPinScreen() {
  return <Pending title="Staff sign-in" />;
}
