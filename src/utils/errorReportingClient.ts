// The parts of the reporting client that we call, as a chunk of their own that loads after the first render.
export { addBreadcrumb, captureException, captureMessage, init, setTag } from '@sentry/browser';
