export { LocationPicker } from './LocationPicker';
export { StaffPinScreen } from './StaffPinScreen';
export { AccountActions, changeTerminal, leaveAccount } from './AccountActions';
