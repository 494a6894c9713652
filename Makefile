# The two front-door commands. Everything else lives in scripts/.
.PHONY: run test build bootstrap clean package

run:
	@scripts/run.sh

test:
	@scripts/test.sh

build: bootstrap
	@scripts/build.sh

bootstrap:
	@scripts/bootstrap.sh

# Debian packages of the terminal and the service, into build/packages.
package: build
	@scripts/package.sh

clean:
	rm -rf build
