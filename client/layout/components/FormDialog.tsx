import type { ReactNode } from 'react';

/** A modal form over the screen: Enter submits, the page never reloads. */
export function FormDialog({ label, className, onSubmit, children }: { label: string; className?: string; onSubmit(): void; children: ReactNode }) {
  return (
    <div className="overlay">
      <form
        className={className ? `dialog ${className}` : 'dialog'}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit();
        }}
      >
        {children}
      </form>
    </div>
  );
}
