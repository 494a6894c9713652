import { Lock } from 'lucide-react';
import { useNavigate } from 'react-router';
import { useShallow } from 'zustand/react/shallow';
import { useEmployeeSession, type Employee } from './employeeSession';
import './auth.css';

export interface Capabilities {
  canVoid: boolean;
  canRefund: boolean;
  canOpenDrawer: boolean;
  canApplyDiscount: boolean;
  maxDiscountPct: number;
  role: string;
}

export function capabilitiesOf(employee: Employee | null): Capabilities {
  const caps = employee?.capabilities;
  return {
    canVoid: caps?.canVoid === true,
    canRefund: caps?.canRefund === true,
    canOpenDrawer: caps?.canOpenDrawer === true,
    canApplyDiscount: caps?.canApplyDiscount === true,
    maxDiscountPct: typeof caps?.maxDiscountPct === 'number' && Number.isFinite(caps.maxDiscountPct) ? caps.maxDiscountPct : 0,
    role: employee?.role ?? '',
  };
}

/** What the signed-in employee may do; follows the employee session. */
export function useCapabilities(): Capabilities {
  return useEmployeeSession(useShallow((s) => capabilitiesOf(s.employee)));
}

/** Shown where a locked screen's content would be: the way to approval is a change of operator. */
export function ManagerRequired({ action }: { action: string }) {
  const navigate = useNavigate();
  const switchOperator = () => {
    useEmployeeSession.getState().endSession();
    navigate('/');
  };
  return (
    <div className="manager-required" role="region" aria-label="Manager approval needed">
      <Lock size={36} aria-hidden="true" />
      <p>
        <strong>Manager approval needed</strong>
      </p>
      <p className="muted">{`You don't have permission to ${action}. A manager or store manager must sign in.`}</p>
      <button type="button" className="button primary" onClick={switchOperator}>
        Switch operator
      </button>
    </div>
  );
}
