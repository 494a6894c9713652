import { QuickAccessSidebar } from './Sidebar';
import { ScreenFrame } from './ScreenFrame';

const Notice = ({ title }: { title: string }) => (
  <div className="not-available">
    <h2>{title}</h2>
    <p className="muted">This screen is not available yet.</p>
  </div>
);

/** The stand-in for a screen that has not been built yet: it shows no data at all. */
export function NotAvailable({ title, frame = 'screen' }: { title: string; frame?: 'screen' | 'bare' }) {
  if (frame === 'bare') {
    return (
      <div className="bare-screen">
        <QuickAccessSidebar />
        <Notice title={title} />
      </div>
    );
  }
  return (
    <ScreenFrame title={title}>
      <Notice title={title} />
    </ScreenFrame>
  );
}
