export { ServerChoice } from './ServerChoice';
export { ServerUnreachable } from './ServerUnreachable';
