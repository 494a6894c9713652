# The two front-door commands. Everything else lives in scripts/.
.PHONY: run test build bootstrap clean

run:
	@scripts/run.sh

test:
	@scripts/test.sh

build: bootstrap
	@scripts/build.sh

bootstrap:
	@scripts/bootstrap.sh

clean:
	rm -rf build
