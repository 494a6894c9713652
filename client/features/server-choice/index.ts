export { ServerChoice } from './ServerChoice';
