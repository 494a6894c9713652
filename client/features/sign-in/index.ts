export { LocationPicker } from './LocationPicker';
export { StaffPinScreen } from './StaffPinScreen';
